/** A linear audio level (1 = full scale) as a meter fraction on a 60 dB scale, between 0 and 1. */
export function meterFraction(level: number): number {
  if (!(level > 0)) return 0;
  const fraction = (20 * Math.log10(Math.min(1, level)) + 60) / 60;
  return Math.min(1, Math.max(0, fraction));
}
