/**
 * The text to show or log for a failure: the back end rejects with its error
 * text itself, a thrown Error gives its message, anything else its string form.
 */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
