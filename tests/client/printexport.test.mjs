import assert from 'node:assert/strict';
import { test } from 'node:test';

import { PrintExport } from '../../backend/static/js/export/PrintExport.js';
import { Project } from '../../backend/static/js/Project.js';

test('the seam allowance keeps its width on the fabric through the field and the request', () => {
    // 10 mm shown in each unit, read back, and sent in the model's unit.
    const cases = [
        ['mm', '10', 10],
        ['cm', '1', 1],
        ['in', '0.394', 10 / 25.4],
    ];
    for (const [unit, shown, sent] of cases) {
        assert.equal(PrintExport.allowanceText(PrintExport.defaultAllowanceMm, unit), shown, unit);
        const body = PrintExport.request({ pieces: [] }, {
            format: 'pdf', paper: 'a4', unit, seamAllowanceMm: 10, title: 'dome' });
        assert.ok(Math.abs(body.seamAllowance - sent) < 1e-12, `${unit}: ${body.seamAllowance}`);
    }
    assert.equal(PrintExport.allowanceText(0, 'in'), '0');
    assert.equal(PrintExport.allowanceText(15.875, 'mm'), '15.88');

    assert.ok(Math.abs(PrintExport.readAllowance(' 0,625 ', 'in') - 15.875) < 1e-12);
    assert.equal(PrintExport.readAllowance('1.5', 'cm'), 15);
    assert.equal(PrintExport.readAllowance('0', 'mm'), 0, 'papercraft');
    for (const text of ['', 'ten', '-1', 'Infinity', '1e400', null]) {
        assert.throws(() => PrintExport.readAllowance(text, 'cm'),
            /Type the seam allowance in centimetres: a number of 0 or more \(0 for papercraft\)/,
            String(text));
    }
});

test('the export request carries the pattern\'s answer as held, its "pieces" included', () => {
    // One answer for the whole pattern: sent as it is, not its pieces cut apart.
    const whole = { triangles: [1, 2], pieces: [{ darts: [], edgeKinds: [], warnings: [] }] };
    const sewn = { answer: whole, pieces: [{ index: 0, answer: { triangles: [1] } },
        { index: 1, answer: { triangles: [2] } }] };
    const sent = PrintExport.request(sewn, { format: 'report', paper: 'a4', unit: 'mm',
        seamAllowanceMm: 10, title: 'dome' });
    assert.equal(sent.patterns.length, 1);
    assert.equal(sent.patterns[0], whole);

    // A pattern held as one answer per piece sends each, in piece order.
    const answers = [{ triangles: [1] }, { triangles: [2] }];
    const pattern = { pieces: answers.map((answer, index) => ({ index, answer, offset: [9, 9] })),
        stale: true };
    const body = PrintExport.request(pattern, {
        format: 'report', paper: 'letter', unit: 'cm', seamAllowanceMm: 0,
        title: PrintExport.title('shapes/Über dome.v2.stl') });
    assert.deepEqual(body, { patterns: answers, format: 'report', paper: 'letter', unit: 'cm',
        seamAllowance: 0, title: 'Über dome.v2' });
    assert.equal(body.patterns[1], answers[1], 'the answer object itself, not a copy');
    assert.equal(PrintExport.request(pattern, { format: 'svg', paper: 'a4', unit: 'mm',
        seamAllowanceMm: 10, title: '' }).title, 'pattern');
    assert.throws(() => PrintExport.request(pattern, { format: 'png', paper: 'a4', unit: 'mm',
        seamAllowanceMm: 10 }), /Unknown export format "png"/);
    assert.throws(() => PrintExport.request(pattern, { format: 'pdf', paper: 'a3', unit: 'mm',
        seamAllowanceMm: 10 }), /Unknown paper "a3"/);
    assert.deepEqual(['mm', 'cm', 'in'].map(PrintExport.defaultPaper), ['a4', 'a4', 'letter']);
});

test('the saved file takes the service\'s name when it fits the format', () => {
    const cases = [
        ['attachment; filename="dome-pattern.pdf"', 'pdf', 'dome-pattern.pdf'],
        ["attachment; filename=\"x.svg\"; filename*=UTF-8''%C3%9Cber.svg", 'svg', 'Über.svg'],
        ['attachment; filename="dome-pattern.svg"', 'pdf', 'dome-pattern.pdf'],
        ['attachment; filename=".pdf"', 'pdf', 'dome-pattern.pdf'],
        ['', 'svg', 'dome-pattern-allowance.svg'],
        [null, 'pdf', 'dome-pattern.pdf'],
    ];
    for (const [disposition, format, name] of cases) {
        assert.equal(PrintExport.fileName(disposition, format, 'dome'), name, disposition);
    }
    assert.equal(PrintExport.fileName(null, 'svg', ''), 'pattern-allowance.svg');
    assert.equal(PrintExport.fileType('pdf'), 'application/pdf');
    assert.equal(PrintExport.fileType('svg'), 'image/svg+xml');
});

test('seam report rows: lengths in the display unit, mismatch flagged above 1 %', () => {
    // The model lengths ("length3d") come only from a pattern unwrapped with matched seams.
    const report = {
        unit: 'mm',
        seams: [
            { seam: 1, kind: 'seam', pieces: [1, 2], lengths: [120, 120.6],
                mismatchPercent: 0.4975, length3d: 120.3 },
            { seam: 2, kind: 'dart', pieces: [2, 2], lengths: [45.5, 44.9],
                mismatchPercent: 1.3187, length3d: 45.3 },
            { seam: 3, kind: 'seam', pieces: [1, 1], lengths: [10, 10.1], mismatchPercent: 1 },
            { seam: 4, kind: 'seam', pieces: [1, 3], lengths: [null], mismatchPercent: 'x',
                length3d: 'x' },
        ],
        pieces: [],
    };
    const rows = PrintExport.reportRows(report, 'cm');
    assert.deepEqual(rows.map((row) => [row.seam, row.kindText, row.pieces, ...row.lengths,
        row.model, row.mismatch, row.warning]), [
        ['1', 'Seam', '1–2', '12', '12.1', '12', '0.50 %', false],
        ['2', 'Dart', '2', '4.55', '4.49', '4.53', '1.32 %', true],
        ['3', 'Seam', '1', '1', '1.01', '–', '1.00 %', false],
        ['4', 'Seam', '1–3', '–', '–', '–', '–', false],
    ]);
    assert.ok(Math.abs(rows[0].values.b - 12.06) < 1e-12);
    assert.ok(Math.abs(rows[0].values.model - 12.03) < 1e-12);
    assert.deepEqual(rows.slice(2).map((row) => row.values.model), [Number.NaN, Number.NaN]);
    assert.deepEqual(PrintExport.reportRows({ unit: 'in', seams: [] }, 'in'), []);
    assert.deepEqual(PrintExport.reportRows(null, 'mm'), []);
    // A report without a readable unit is taken to be in the display unit already.
    assert.equal(PrintExport.reportRows({ seams: [{ seam: 1, lengths: [2, 2],
        mismatchPercent: 12.345 }] }, 'in')[0].mismatch, '12.3 %');
});

test('the print choices are saved with the project and read back with care', () => {
    const base = { record: { model_id: 'a', filename: 'dome.stl' }, selection: new Uint8Array(4),
        lines: [], unit: 'in', flattening: 'arap' };
    assert.equal('print' in Project.toWorkspace(base), false, 'nothing chosen, nothing saved');
    const saved = JSON.parse(JSON.stringify(Project.toWorkspace(
        { ...base, print: { paper: null, seamAllowanceMm: 15.875 } })));
    assert.deepEqual(Project.fromWorkspace(saved, 4).print,
        { paper: null, seamAllowanceMm: 15.875 });
    const cases = [
        [{ paper: 'letter', seamAllowanceMm: 0 }, { paper: 'letter', seamAllowanceMm: 0 }, []],
        [{ paper: 'a3', seamAllowanceMm: 10 }, null, ['the print settings']],
        [{ paper: 'a4', seamAllowanceMm: -1 }, null, ['the print settings']],
        ['a4', null, ['the print settings']],
        [null, null, []],
    ];
    for (const [print, expected, problems] of cases) {
        const restored = Project.fromWorkspace({ print }, 4);
        assert.deepEqual(restored.print, expected, JSON.stringify(print));
        assert.deepEqual(restored.problems, problems);
    }
});
