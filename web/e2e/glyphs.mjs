// How the glyph tests judge the drawings of tests/fixtures/pages/glyphs.js
// (WebKitGTK's test in tests/shell judges them the same way).

export function assertJapaneseGlyphs({ family, japanese, missing }, assert) {
  const where = `in the font stack ${family}`;
  // A missing glyph drawn as nothing would make every comparison below pass.
  for (const box of missing) assert.ok(box.ink > 0, `a missing glyph drew no box ${where}`);
  const boxes = new Set(missing.map((b) => b.hash));
  for (const glyph of japanese) {
    assert.ok(glyph.ink > 0, `${glyph.text} drew nothing ${where}`);
    assert.ok(!boxes.has(glyph.hash), `${glyph.text} is drawn as the missing-glyph box ${where}`);
  }
  // One fallback glyph for every character would pass the check above too.
  assert.equal(new Set(japanese.map((g) => g.hash)).size, japanese.length, `Japanese characters look alike ${where}`);
}
