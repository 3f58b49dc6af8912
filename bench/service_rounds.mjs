// Requests in a row against one service process, as the client sends them, beside the bare
// LSCM solve of the same mesh (lscm_bench): end-to-end time of each request, the service's own
// durationMs, and its stages from the backend log (the time between consecutive log lines of a
// request, named "previous line → line").
//
// Run from the repository's root, after building gorewright-service and lscm_bench:
//   node --expose-gc bench/service_rounds.mjs [--rounds 20] [--flattening lscm|arap]
//       [--endpoints unwrap,risk,suggest] [--answer compact|full] [--transport curl|fetch]
//       [--paired] [--after-unwrap lscm|arap] [--vary] [--suggest-each] FILE.obj...
// The requests go out through curl by default: node's fetch spends 130–250 ms of its own on
// a 10 MB body and a 7 MB answer on this machine, which a browser's native network code does
// not. --paired runs the bare solve again before every action (the host's speed drifts by a
// third within minutes) and gives each action's ratio to the solve of its moment, and to the
// mean of the solves just before and just after it (bracketed).
// --vary moves the region's first vertex by a micrometre more in every action, so that no
// request finds a result the service kept from an earlier one of the same arrays: the cost of
// an edited region rather than of one sent again.
// GOREWRIGHT_BUILD_DIR picks the build folder (default build), as for the browser tests.
// Figures and commands: bench/README.md, section "Requests in a row".
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { buildDir, startService } from '../tests/browser/harness.mjs';
import { unwrapAnswer } from '../backend/static/js/UnwrapAnswer.js';

function option(name, fallback) {
    const at = process.argv.indexOf(`--${name}`);
    return at > 0 ? process.argv[at + 1] : fallback;
}
const ROUNDS = Number(option('rounds', 20));
const FLATTENING = option('flattening', 'lscm');
const ENDPOINTS = option('endpoints', 'unwrap,risk,suggest').split(',');
const ANSWER = option('answer', 'compact');
// The flattening of one unwrap of the region sent before the timed actions, if any.
const AFTER_UNWRAP = option('after-unwrap', null);
const TRANSPORT = option('transport', 'curl');
const PAIRED = process.argv.includes('--paired');
const VARY = process.argv.includes('--vary');
const SUGGEST_EACH = process.argv.includes('--suggest-each');
const STRATEGIES = ['strain', 'balanced', 'curvature'];
const FLAGS = ['--paired', '--vary', '--suggest-each'];
const files = process.argv.slice(2).filter((arg, i, all) =>
    !arg.startsWith('--') && (!all[i - 1]?.startsWith('--') || FLAGS.includes(all[i - 1])));

/** "v x y z" and "f a b c" lines (1-based, "a/t/n" allowed) as the client's region arrays. */
function readObj(file) {
    const vertices = [];
    const faces = [];
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
        const parts = line.trim().split(/\s+/);
        if (parts[0] === 'v') vertices.push(parts.slice(1, 4).map(Number));
        if (parts[0] === 'f') faces.push(parts.slice(1, 4).map((t) => parseInt(t, 10) - 1));
    }
    return { vertices, faces };
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
};
const ms = (value) => (value === undefined ? '—' : value.toFixed(0));

/** The bare solve and the whole island flattening of lscm_bench, wall seconds (medians). */
function bareSolve(file, repeat = 5) {
    const bench = path.join(buildDir, 'bench', 'lscm_bench');
    const run = spawnSync(bench, ['--repeat', String(repeat), file], { encoding: 'utf8' });
    const solve = /solve_lscm wall, median of \d+:.* total ([\d.]+) s/.exec(run.stdout);
    const cpu = /solve_lscm cpu , median of \d+:.* total ([\d.]+) s/.exec(run.stdout);
    const flatten = /flatten_component_lscm median ([\d.]+) s/.exec(run.stdout);
    return { solve: solve ? 1000 * Number(solve[1]) : NaN, cpu: cpu ? 1000 * Number(cpu[1]) : NaN,
        flatten: flatten ? 1000 * Number(flatten[1]) : NaN };
}

/** The service process listening on `baseUrl`'s port (found by its command line). */
function servicePid(baseUrl) {
    const port = new URL(baseUrl).port;
    for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
            const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
            if (command[0].endsWith('gorewright-service') && command.includes(port)) return pid;
        } catch {
            // gone meanwhile
        }
    }
    return null;
}

/** Resident memory of a process, MiB. */
function residentMiB(pid) {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

/** Minor page faults and CPU milliseconds (user + system) of a process so far. */
function processCounters(pid) {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    // Fields from the state on: minflt is the 8th, utime and stime the 12th and 13th.
    return { faults: Number(fields[7]), cpu: 10 * (Number(fields[11]) + Number(fields[12])) };
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'service-rounds-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

/** Writes the body of request `slot` where curlPost reads it. */
function writeBody(body, slot) {
    fs.writeFileSync(path.join(scratch, `body-${slot}.json`), body);
}

/**
 * POSTs the body written for `slot` with curl; its own time from connecting to the last byte
 * of the answer, ms.
 */
function curlPost(url, slot) {
    const bodyFile = path.join(scratch, `body-${slot}.json`);
    const answerFile = path.join(scratch, `answer-${slot}.json`);
    return new Promise((resolve, reject) => {
        execFile('curl', ['-s', '-o', answerFile, '-w', '%{http_code} %{time_total}',
            '-H', 'Content-Type: application/json', '--data-binary', `@${bodyFile}`, url],
        (error, stdout) => {
            if (error) return reject(error);
            const [status, seconds] = stdout.trim().split(' ');
            const text = fs.readFileSync(answerFile, 'utf8');
            if (status !== '200') return reject(new Error(`${url}: ${status} ${text.slice(0, 200)}`));
            resolve({ text, ms: 1000 * Number(seconds) });
        });
    });
}

async function fetchPost(url, body) {
    const started = performance.now();
    const response = await fetch(url, { method: 'POST', body });
    const text = await response.text();
    if (!response.ok) throw new Error(`${url}: ${response.status} ${text.slice(0, 200)}`);
    return { text, ms: performance.now() - started };
}

/** The requests one action of the client sends, posted together; resolves when all answered. */
async function act(baseUrl, pid, route, bodies, expand) {
    if (TRANSPORT === 'curl') bodies.forEach(writeBody);
    // The bodies of an action are fresh strings of 10 MB each: let node's collector finish
    // with the last action's before timing, or its threads share the cores with the service.
    globalThis.gc?.();
    await new Promise((resolve) => setTimeout(resolve, 100));
    const before = processCounters(pid);
    const answers = await Promise.all(bodies.map((body, slot) => (TRANSPORT === 'curl'
        ? curlPost(`${baseUrl}${route}`, slot) : fetchPost(`${baseUrl}${route}`, body))));
    const texts = answers.map((answer) => answer.text);
    const endToEnd = Math.max(...answers.map((answer) => answer.ms));
    const received = performance.now();
    const after = processCounters(pid);
    for (const text of texts) expand(JSON.parse(text));
    return { endToEnd, parsed: performance.now() - received,
        bytes: texts.reduce((sum, text) => sum + text.length, 0),
        faults: after.faults - before.faults, cpu: after.cpu - before.cpu };
}

const DUMP_LINES = ['debug_dump.wrote', 'surface.input_summary'];

/** Per request of `route` in the log, in order: durationMs and the stage intervals. */
function stagesFromLog(logText, route) {
    const requests = [];
    let lines = [];
    for (const line of logText.split('\n')) {
        const match = /^\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d\.\d{3})\] (.*)$/.exec(line);
        if (!match) continue;
        const at = 1000 * (3600 * Number(match[1]) + 60 * Number(match[2]) + Number(match[3]));
        const text = match[4];
        if (text.startsWith('REQUEST ')) {
            if (text.includes(`path=${route} `)) {
                const duration = Number(/durationMs=(\d+)/.exec(text)[1]);
                const stages = new Map();
                let previous = 'request read';
                let last = at - duration;
                // The dump is written beside the unwrap: its lines are timed from "start" on
                // their own and left out of the chain of stages.
                const start = lines.find((l) => l.name === 'start');
                const beside = lines.filter((l) => DUMP_LINES.includes(l.name));
                for (const { at: lineAt, name } of beside)
                    if (start) stages.set(`start → ${name} (beside)`, lineAt - start.at);
                const chain = lines.filter((l) => !DUMP_LINES.includes(l.name));
                for (const { at: lineAt, name } of chain) {
                    const key = `${previous} → ${name}`;
                    stages.set(key, (stages.get(key) ?? 0) + lineAt - last);
                    previous = name;
                    last = lineAt;
                }
                stages.set(`${previous} → answer sent`, at - last);
                requests.push({ duration, stages });
            }
            lines = [];
            continue;
        }
        const stage = /^\[UNWRAP\] (\S+)/.exec(text);
        if (stage) lines.push({ at, name: stage[1] });
    }
    return requests;
}

const ROUTES = {
    unwrap: '/api/unwrap-pattern',
    risk: '/api/pattern-risk',
    suggest: '/api/suggest-dart',
};

async function benchFile(file) {
    const mesh = readObj(file);
    const bare = bareSolve(file);
    console.log(`\n${path.basename(file)}: ${mesh.vertices.length} vertices, ` +
        `${mesh.faces.length} faces; lscm_bench solve ${ms(bare.solve)} ms (CPU ` +
        `${ms(bare.cpu)} ms), whole ` +
        `flattening ${ms(bare.flatten)} ms (wall, median of 5)`);
    const region = { vertices: mesh.vertices, faces: mesh.faces };
    // The bodies the client builds (Unwrapper.js, Analysis.js), of the region as it stands in
    // `round` (with --vary, its first vertex moved by round micrometres).
    const actionsAt = (round) => {
        const [x, y, z] = mesh.vertices[0];
        const at = VARY
            ? { ...region, vertices: [[x, y, z + round * 1e-3], ...mesh.vertices.slice(1)] }
            : region;
        const unwrapRequest = { ...at, flattening: FLATTENING };
        return {
            unwrap: [[JSON.stringify(ANSWER === 'compact'
                ? unwrapAnswer.compactRequest(unwrapRequest) : unwrapRequest)],
            (answer) => unwrapAnswer.expand(answer, at.vertices)],
            risk: [[JSON.stringify(at)], () => {}],
            // One request for the three strategies (Analysis.js); --suggest-each sends one
            // request per strategy at once, as the client did before.
            suggest: [SUGGEST_EACH
                ? STRATEGIES.map((strategy) =>
                    JSON.stringify({ ...at, cut_segments: [], strategy }))
                : [JSON.stringify({ ...at, cut_segments: [], strategies: STRATEGIES })],
            () => {}],
        };
    };
    const actions = actionsAt(0);
    for (const endpoint of ENDPOINTS) {
        const service = await startService();
        try {
            const [bodies, expand] = actions[endpoint];
            const pid = servicePid(service.baseUrl);
            // The service warms its heap at start, on a thread of its own (ProcessRuntime); in
            // the application that is long done when a region is first unwrapped.
            // Done when its resident size has reached the warmed heap and stopped growing.
            const warmStarted = performance.now();
            let resident = residentMiB(pid);
            let steadySince = performance.now();
            while (performance.now() - warmStarted < 10_000 &&
                (resident < 500 || performance.now() - steadySince < 300)) {
                await new Promise((resolve) => setTimeout(resolve, 20));
                const now = residentMiB(pid);
                if (now !== resident) steadySince = performance.now();
                resident = now;
            }
            console.log(`  ${endpoint}: heap warm ${ms(performance.now() - warmStarted)} ms ` +
                `after the service answered`);
            if (AFTER_UNWRAP) {
                const body = JSON.stringify(unwrapAnswer.compactRequest(
                    { ...region, flattening: AFTER_UNWRAP }));
                const first = await act(service.baseUrl, pid, ROUTES.unwrap, [body],
                    (answer) => unwrapAnswer.expand(answer, mesh.vertices));
                console.log(`  ${endpoint}: after one ${AFTER_UNWRAP} unwrap of the region ` +
                    `(${ms(first.endToEnd)} ms end to end, ${first.cpu} ms service CPU)`);
            }
            const runs = [];
            for (let round = 0; round < ROUNDS; round += 1) {
                const solve = PAIRED ? bareSolve(file, 3).solve : bare.solve;
                const [roundBodies, roundExpand] = VARY ? actionsAt(round + 1)[endpoint]
                    : [bodies, expand];
                const run = await act(service.baseUrl, pid, ROUTES[endpoint], roundBodies,
                    roundExpand);
                runs.push({ ...run, solve });
            }
            // The solve before the next action is the one just after this action; the last
            // action gets one of its own.
            if (PAIRED) {
                const closing = bareSolve(file, 3).solve;
                runs.forEach((run, i) => { run.after = runs[i + 1]?.solve ?? closing; });
            }
            const log = fs.readFileSync(path.join(service.dataDir, 'backend.log'), 'utf8');
            // The unwrap sent first is not one of the timed actions.
            const requests = stagesFromLog(log, ROUTES[endpoint])
                .slice(AFTER_UNWRAP && endpoint === 'unwrap' ? 1 : 0);
            report(endpoint, runs, requests, bare);
        } finally {
            await service.stop();
        }
    }
}

function report(endpoint, runs, requests, bare) {
    const e2e = runs.map((run) => run.endToEnd);
    const ratio = (value) => (value / bare.solve).toFixed(2);
    console.log(`  ${endpoint}: ${runs.length} actions in one fresh service, ` +
        `${(runs[0].bytes / 1e6).toFixed(2)} MB answered per action`);
    console.log(`    end to end ms: 1st ${ms(e2e[0])}, median ${ms(median(e2e))}, ` +
        `max ${ms(Math.max(...e2e))}, last ${ms(e2e.at(-1))}; ratio to the bare solve: ` +
        `1st ${ratio(e2e[0])}, median ${ratio(median(e2e))}, last ${ratio(e2e.at(-1))}`);
    if (PAIRED) {
        const paired = runs.map((run) => run.endToEnd / run.solve);
        console.log(`    bare solve before each action ms: ${runs.map((r) => ms(r.solve)).join(' ')}`);
        console.log(`    paired ratio (end to end / solve of its moment): 1st ` +
            `${paired[0].toFixed(2)}, median ${median(paired).toFixed(2)}, max ` +
            `${Math.max(...paired).toFixed(2)}, last ${paired.at(-1).toFixed(2)}`);
        console.log(`    paired ratio per action: ${paired.map((r) => r.toFixed(2)).join(' ')}`);
        // The host can change speed between the solve before an action and the action itself;
        // the mean of the solves on either side of the action is the steadier yardstick.
        const bracketed = runs.map((run) => run.endToEnd / ((run.solve + run.after) / 2));
        console.log(`    bracketed ratio (end to end / mean of the solves just before and ` +
            `after): 1st ${bracketed[0].toFixed(2)}, median ${median(bracketed).toFixed(2)}, ` +
            `max ${Math.max(...bracketed).toFixed(2)}, last ${bracketed.at(-1).toFixed(2)}`);
        console.log(`    bracketed ratio per action: ` +
            `${bracketed.map((r) => r.toFixed(2)).join(' ')}`);
    }
    const parsed = median(runs.map((r) => r.parsed));
    console.log(`    client parse (and expansion) ms: median ${ms(parsed)}`);
    console.log(`    durationMs per request: ${requests.map((r) => r.duration).join(' ')}`);
    const cpu = runs.map((r) => r.cpu);
    console.log(`    service CPU ms per action: ${cpu.join(' ')}; ratio to the solve's CPU: ` +
        `1st ${(cpu[0] / bare.cpu).toFixed(2)}, median ${(median(cpu) / bare.cpu).toFixed(2)}`);
    console.log(`    service page faults per action: ${runs.map((r) => r.faults).join(' ')}`);
    // The log lines of requests that ran at the same time interleave: no stages for them.
    if (requests.length !== runs.length) return;
    const names = [];
    for (const request of requests) {
        for (const name of request.stages.keys()) if (!names.includes(name)) names.push(name);
    }
    console.log('    | stage | 1st | median | max |');
    console.log('    |---|---|---|---|');
    for (const name of names) {
        const values = requests.map((r) => r.stages.get(name) ?? 0);
        console.log(`    | ${name} | ${ms(values[0])} | ${ms(median(values))} | ` +
            `${ms(Math.max(...values))} |`);
    }
}

for (const file of files) await benchFile(file);
