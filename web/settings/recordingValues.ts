// Values of the recording cards as shown and as stored.

/** The recorded colour: "#" and six hexadecimal digits in lower case, else amber. */
export function normalizePointerColor(value: string | undefined): string {
  return typeof value === "string" && /^#[0-9a-fA-F]{6}$/.test(value) ? value.toLowerCase() : "#facc15";
}

export function gainToDb(percentage: number | undefined): number {
  return Math.round(20 * Math.log10(Math.max(1, percentage ?? 100) / 100));
}

export function dbToGain(db: number): number {
  return Math.min(1000, Math.max(25, Math.round(100 * 10 ** (db / 20))));
}
