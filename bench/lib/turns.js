// Old and new measured in one run: both pages (or both programs) stay up and
// type in turns, each round in the other order, so a change in the machine's
// load weighs on both alike.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { waitFor } = require('../../tests/lib/desktop');

// The words cut to `keys` keystrokes in all, and the words of each of
// `rounds` turns: {words, share(round) => {from, to}}.
function shares(words, keys, rounds) {
  const out = [];
  let left = keys;
  for (const w of words) { if (left <= 0) break; out.push(w.slice(0, left)); left -= w.length; }
  const per = Math.ceil(out.length / rounds);
  return { words: out, share: (round) => ({ from: round * per, to: (round + 1) * per }) };
}

// Runs `turn(which, round)` for `rounds` rounds over `names` (old and new
// unless told), each round starting one further along; answers each one's
// results in order.
async function inTurns(rounds, turn, names = ['old', 'new']) {
  const out = Object.fromEntries(names.map((n) => [n, []]));
  for (let round = 0; round < rounds; round += 1) {
    for (let i = 0; i < names.length; i += 1) {
      const which = names[(i + round) % names.length];
      out[which].push(await turn(which, round));
    }
  }
  return out;
}

// The page side of a program's turns, as script text: waits for the file
// turn-N.json in its pages folder, runs `run(turn)` and reports its answer as
// "turn"; a turn of {done: true} ends it.
const pageTurns = `async (run, report) => {
  for (let n = 0; ; n += 1) {
    let turn = null;
    while (!turn) {
      turn = await fetch('turn-' + n + '.json').then((r) => (r.ok ? r.json() : null)).catch(() => null);
      if (!turn) await new Promise((r) => setTimeout(r, 50));
    }
    if (turn.done) return;
    report('turn', { n, out: await run(turn) });
  }
}`;

// The program side: hands turn `n` to the program whose pages are in `dir`
// and waits for its answer.
async function programTurn(program, dir, n, args, what) {
  const file = path.join(dir, `turn-${n}.json`);
  fs.writeFileSync(file + '.part', JSON.stringify(args));
  fs.renameSync(file + '.part', file);
  if (args.done) return null;
  return waitFor(() => {
    const failed = program.reports('failed');
    if (failed.length) throw new Error(`${what}: ${failed[0]}`);
    if (!program.running()) throw new Error(`${what}: the program ended`);
    const r = program.reports('turn').find((t) => t.n === n);
    return r && r.out;
  }, 600000, `${what}, turn ${n}`);
}

module.exports = { shares, inTurns, pageTurns, programTurn };
