import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ApiError } from '../../backend/static/js/ApiError.js';

test('detail values become one readable line', () => {
    const cases = [
        ['Only STL files can be loaded', 'Only STL files can be loaded'],
        [[{ loc: ['body', 'file'], msg: 'Field required', type: 'missing' }],
            'body.file: Field required'],
        [[{ loc: ['body', 'vertices'], msg: 'not a list' }, { msg: 'second problem' }],
            'body.vertices: not a list; second problem'],
        [['plain', 'texts'], 'plain; texts'],
        [{ message: 'nested' }, 'nested'],
        [{ code: 7 }, '{"code":7}'],
        [42, '42'],
        [null, ''],
        [undefined, ''],
    ];
    for (const [detail, expected] of cases) {
        assert.equal(ApiError.detailText(detail), expected, JSON.stringify(detail));
    }
});

test('a failed response gives its detail, or the status line when it has none', async () => {
    const cases = [
        [new Response('{"detail":"Model not found"}', { status: 404 }), 404, 'Model not found'],
        [new Response('{"detail":[{"loc":["body","file"],"msg":"Field required"}]}',
            { status: 422 }), 422, 'body.file: Field required'],
        [new Response('Internal Server Error', { status: 500, statusText: 'Internal Server Error' }),
            500, 'The service answered 500 Internal Server Error'],
        [new Response('{"detail":""}', { status: 400 }), 400, 'The service answered 400'],
        [new Response(null, { status: 502 }), 502, 'The service answered 502'],
    ];
    for (const [response, status, detail] of cases) {
        const error = await ApiError.fromResponse(response);
        assert.ok(error instanceof Error);
        assert.equal(error.status, status);
        assert.equal(error.detail, detail);
        assert.equal(error.message, detail);
    }
});
