// The pointer highlight drawn over a small page of text, pixel by pixel, the
// way the recorder burns it into a video, so the styles can be compared.

export const POINTER_STYLES = ["classic", "soft", "ring", "glow", "spotlight"] as const;
export type PointerStyle = (typeof POINTER_STYLES)[number];

export type PreviewGeometry = { cx: number; cy: number; radius: number; softness: number };

export function previewGeometry(width: number, height: number, size: number): PreviewGeometry {
  const b = Math.min(120, Math.max(8, size || 28));
  const radius = b * Math.min(1, (0.42 * height) / b);
  return { cx: width / 2, cy: height / 2 + 4, radius, softness: Math.max(5, 0.25 * radius) };
}

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

function smoothstep(e0: number, e1: number, x: number): number {
  const t = clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
}

export function parseColor(hex: string): [number, number, number] {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

/** What a preview is drawn from: the canvas size and the highlight's style, colour and size. */
export type PreviewInput = { width: number; height: number; style: string; color: string; size: number };

/** Applies the highlight to RGBA pixels in place. */
export function applyHighlight(pixels: Uint8ClampedArray, { width, height, style, color, size }: PreviewInput): void {
  const { cx, cy, radius: C, softness } = previewGeometry(width, height, size);
  const rgb = parseColor(color);
  const line = (d: number, lineWidth: number, alpha: number) => clamp(lineWidth / 2 - Math.abs(d - C) + 0.5, 0, 1) * alpha;
  const known = (POINTER_STYLES as readonly string[]).includes(style) ? style : "classic";
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const d = Math.hypot(x - cx, y - cy);
      const blend = (alpha: number) => {
        if (alpha <= 0) return;
        const a = Math.min(1, alpha);
        for (let c = 0; c < 3; c++) pixels[i + c] = pixels[i + c] * (1 - a) + rgb[c] * a;
      };
      switch (known) {
        case "classic":
          blend(0.22 * clamp(C - d + 0.5, 0, 1));
          blend(line(d, 2, 0.55));
          break;
        case "soft":
          blend(0.16 * (1 - smoothstep(0.6 * C, C, d)));
          break;
        case "ring": {
          const j = Math.max(0, 1 - Math.abs(d - C) / softness);
          blend(0.18 * j * j);
          blend(line(d, 2.5, 0.8));
          break;
        }
        case "glow": {
          const j = Math.max(0, 1 - d / (1.15 * C));
          blend(0.38 * j * j);
          break;
        }
        case "spotlight": {
          const keep = 1 - 0.35 * smoothstep(0.75 * C, 1.25 * C, d);
          for (let c = 0; c < 3; c++) pixels[i + c] = pixels[i + c] * keep;
          blend(line(d, 2, 0.35));
          break;
        }
      }
    }
  }
}

const ARROW = [
  [0, 0],
  [0, 16],
  [4, 12],
  [7, 19],
  [10, 18],
  [7, 11],
  [12, 11],
];

/** Draws the whole preview on a 2-D context. */
export function drawPointerPreview(ctx: CanvasRenderingContext2D, input: PreviewInput): void {
  const { width, height, size } = input;
  ctx.fillStyle = "#e9ebf0";
  ctx.fillRect(0, 0, width, height);
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(10, 10, width - 20, height - 20);
  ctx.fillStyle = "#a9adb6";
  for (let y = 24, index = 0; y < height - 18; y += 14, index++) {
    ctx.fillRect(22, y, (index % 3 === 0 ? 0.35 : 0.58) * width, 5);
  }
  const image = ctx.getImageData(0, 0, width, height);
  applyHighlight(image.data, input);
  ctx.putImageData(image, 0, 0);
  const { cx, cy } = previewGeometry(width, height, size);
  const scale = Math.min(1.3, height / 100);
  ctx.beginPath();
  ARROW.forEach(([x, y], i) => (i === 0 ? ctx.moveTo : ctx.lineTo).call(ctx, cx + x * scale, cy + y * scale));
  ctx.closePath();
  ctx.fillStyle = "#ffffff";
  ctx.fill();
  ctx.strokeStyle = "#000000";
  ctx.lineWidth = 1;
  ctx.stroke();
}
