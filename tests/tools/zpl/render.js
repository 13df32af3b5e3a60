// Renders ZPL labels to PNG for the label tests, offline.
//
//   node render.js WIDTH_MM HEIGHT_MM DOTS_PER_MM OUT.png [IN.zpl]
//     renders IN.zpl (standard input when absent); a text of several labels
//     writes OUT.png, OUT-2.png, ... and prints the paths written.
//   node render.js --serve
//     renders many labels in one process (loading the renderer takes longer
//     than a label): reads one JSON request a line,
//     {"zpl": "...", "widthMm": 100, "heightMm": 150, "dotsPerMm": 8, "out": "label.png"},
//     and answers each with a line "ok PATH[ PATH...]" or "error MESSAGE".
//     Ends at the end of its input.
"use strict";

const fs = require("fs");
const path = require("path");
const readline = require("readline");

function outputs(out, count) {
  const ext = path.extname(out);
  const stem = out.slice(0, out.length - ext.length);
  const names = [];
  for (let i = 0; i < count; ++i) names.push(i === 0 ? out : `${stem}-${i + 1}${ext}`);
  return names;
}

function number(text, what) {
  const n = Number(text);
  if (!Number.isFinite(n) || n <= 0) throw new Error(`${what} must be a positive number, not '${text}'`);
  return n;
}

async function render(api, zpl, widthMm, heightMm, dotsPerMm, out) {
  const images = await api.zplToBase64MultipleAsync(zpl, widthMm, heightMm, dotsPerMm);
  if (!images.length) throw new Error("no label in the text");
  const names = outputs(out, images.length);
  images.forEach((b64, i) => fs.writeFileSync(names[i], Buffer.from(b64, "base64")));
  return names;
}

async function serve(api) {
  const lines = readline.createInterface({ input: process.stdin, terminal: false });
  for await (const line of lines) {
    if (!line.trim()) continue;
    try {
      const r = JSON.parse(line);
      const names = await render(api, String(r.zpl), number(r.widthMm, "widthMm"),
                                 number(r.heightMm, "heightMm"), number(r.dotsPerMm, "dotsPerMm"),
                                 String(r.out));
      process.stdout.write(`ok ${names.join(" ")}\n`);
    } catch (e) {
      process.stdout.write(`error ${String(e && e.message ? e.message : e).replace(/\s+/g, " ")}\n`);
    }
  }
}

async function main(argv) {
  const { api } = await require("zpl-renderer-js").ready;
  if (argv[0] === "--serve") return serve(api);
  if (argv.length < 4 || argv.length > 5)
    throw new Error("usage: render.js WIDTH_MM HEIGHT_MM DOTS_PER_MM OUT.png [IN.zpl] | --serve");
  const zpl = fs.readFileSync(argv.length === 5 ? argv[4] : 0, "utf8");
  const names = await render(api, zpl, number(argv[0], "width"), number(argv[1], "height"),
                             number(argv[2], "dots per mm"), argv[3]);
  process.stdout.write(names.join("\n") + "\n");
}

// The renderer keeps the event loop alive: leave explicitly.
main(process.argv.slice(2)).then(
  () => process.exit(0),
  (e) => {
    process.stderr.write(`render.js: ${e && e.message ? e.message : e}\n`);
    process.exit(1);
  });
