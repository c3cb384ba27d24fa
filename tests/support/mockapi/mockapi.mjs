// A stand-in for the Anthropic Messages API on loopback, for running the real `claude` CLI offline.
//
// Usage: node mockapi.mjs [--log FILE]
// Prints "listening PORT" on stdout once it accepts connections, and exits when stdin closes.
//
// The reply is picked by a token in the last typed user text of the request: "mock:NAME" with
// optional "key=value" words after it. Each model call after that prompt is one step of the
// scenario (the number of assistant messages after the prompt picks the step), so a scenario can
// answer the prompt with a tool call and the tool's result with text. Prompts without a token get
// a short text reply. Every request is written to the log as one JSON line.
import http from 'node:http';
import fs from 'node:fs';

const args = process.argv.slice(2);
const logPath = args.includes('--log') ? args[args.indexOf('--log') + 1] : null;
const log = logPath ? fs.openSync(logPath, 'a') : null;
let counter = 0;
const nextId = (prefix) => `${prefix}_mock_${process.pid.toString(16)}${(++counter).toString(16).padStart(6, '0')}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function textOf(content) {
  if (typeof content === 'string') return [content];
  if (!Array.isArray(content)) return [];
  return content.filter((b) => b && b.type === 'text' && typeof b.text === 'string').map((b) => b.text);
}

// The prompt that carries a scenario token, its arguments, and how many model replies followed it.
function findScenario(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  for (let i = messages.length - 1; i >= 0; --i) {
    const m = messages[i];
    if (m.role !== 'user') continue;
    for (const text of textOf(m.content).reverse()) {
      const match = /mock:([a-z0-9_]+)((?:[ \t]+[a-z0-9_]+=\S+)*)/.exec(text);
      if (!match) continue;
      const params = {};
      for (const word of match[2].trim().split(/\s+/).filter(Boolean)) {
        const eq = word.indexOf('=');
        params[word.slice(0, eq)] = word.slice(eq + 1);
      }
      const step = messages.slice(i + 1).filter((x) => x.role === 'assistant').length;
      return { name: match[1], params, step };
    }
  }
  return { name: 'default', params: {}, step: 0 };
}

// The text of every tool result in the request, newest last.
function toolResults(body) {
  const out = [];
  for (const m of body.messages || []) {
    if (!Array.isArray(m.content)) continue;
    for (const b of m.content) {
      if (b.type !== 'tool_result') continue;
      out.push(typeof b.content === 'string' ? b.content : textOf(b.content).join(''));
    }
  }
  return out;
}

// In plan mode the CLI tells the model where to write its plan.
function planFilePath(body) {
  const all = JSON.stringify(body.messages || []) + JSON.stringify(body.system || '');
  const match = /(\/[^"\s`]*\/\.claude\/plans\/[^"\s`]*\.md)/.exec(all);
  return match ? match[1] : null;
}

const text = (t, opts = {}) => ({ kind: 'text', text: t, ...opts });
const tool = (name, input) => ({ kind: 'tool', name, input });
const thinking = (t) => ({ kind: 'thinking', text: t });

// A scenario returns the blocks of one reply, or {error: status} for an HTTP error.
const scenarios = {
  default: () => [text('OK.')],
  text: () => [text('Hello from the mock. This reply streams in pieces.')],
  thinking: ({ step }) => (step === 0 ? [thinking('The user wants me to think first.'), text('Thought about it.')] : [text('Done.')]),
  // Many short pieces, for interrupting and for measuring; `chunks` pieces `delay` ms apart.
  long: ({ params }) => {
    const n = Number(params.chunks || 200);
    const pieces = [];
    for (let i = 0; i < n; ++i) pieces.push(`w${String(i).padStart(5, '0')} `);
    return [text(pieces.join(''), { pieces, delay: Number(params.delay || 0) })];
  },
  write: ({ step, params }) =>
    step === 0
      ? [text("I'll write the file."), tool('Write', { file_path: params.file, content: params.content || 'hello from the mock\n' })]
      : [text('I wrote the file.')],
  edit: ({ step, params }) =>
    step === 0
      ? [tool('Edit', { file_path: params.file, old_string: params.old, new_string: params.new })]
      : [text('Edited.')],
  // Two edits in a row: the second one shows whether later edits still ask.
  twoedits: ({ step, params }) => {
    if (step === 0) return [tool('Write', { file_path: params.file, content: 'one\n' })];
    if (step === 1) return [tool('Write', { file_path: params.file2, content: 'two\n' })];
    return [text('Both written.')];
  },
  bash: ({ step, params }) =>
    step === 0
      ? [tool('Bash', { command: `touch ${params.name || 'made-by-bash.txt'}`, description: 'Create an empty file' })]
      : [text('Ran it.')],
  // A tool that keeps running until it is stopped: `seconds` of sleep in Bash.
  sleep: ({ step, params }) =>
    step === 0 ? [tool('Bash', { command: `echo waiting; sleep ${params.seconds || 60}`, description: 'Wait' })] : [text('Slept.')],
  agent: ({ step }) =>
    step === 0
      ? [text('Handing this to a sub-agent.'), tool('Agent', { description: 'Mock sub task', prompt: 'SUBTASK mock:subreply', subagent_type: 'general-purpose', run_in_background: false })]
      : [text('The sub-agent is done.')],
  subreply: () => [text('pong')],
  // GitHub Markdown of every kind the conversation draws, streamed in short pieces.
  markdown: () => [text('## What changed\n\nThe parser now reads **one line at a time** and keeps `partial` lines:\n\n- errors name the line\n- [x] tests pass\n- ~~old reader~~ removed\n\n```cpp\nwhile (auto line = buffer.next()) {\n    handle(*line);\n}\n```\n\n| file | lines |\n|---|---|\n| parser.cpp | 120 |\n| lexer.cpp | 80 |\n\nSee https://example.com/docs for more.')],
  ask: ({ step, body }) =>
    step === 0
      ? [tool('AskUserQuestion', { questions: [{ question: 'Which color should the button be?', header: 'Color', options: [{ label: 'Red', description: 'A red button' }, { label: 'Blue', description: 'A blue button' }], multiSelect: false }] })]
      : [text(`You said: ${toolResults(body).slice(-1)[0] || ''}`)],
  plan: ({ step, body }) => {
    if (step === 0) return [tool('Write', { file_path: planFilePath(body) || '/nonexistent/plan.md', content: '# Add a greeting file\n\n1. Create hello.txt\n2. Say done\n' })];
    if (step === 1) return [tool('ToolSearch', { query: 'select:ExitPlanMode', max_results: 1 })];
    if (step === 2) return [tool('ExitPlanMode', {})];
    return [text('Carrying out the plan.')];
  },
  error400: () => ({ error: 400 }),
  error401: () => ({ error: 401 }),
};

const piecesOf = (b) => b.pieces || b.text.match(/.{1,12}/gs) || [''];

// The tokens a reply reports, roughly as the API counts them: the conversation so far is read
// fresh, the system prompt and the tools from the cache; every streamed text piece is a token.
function usageFor(body, blocks) {
  const text = blocks.filter((b) => b.kind === 'text');
  return {
    input_tokens: Math.ceil(JSON.stringify(body.messages || []).length / 4),
    cache_creation_input_tokens: 0,
    cache_read_input_tokens: Math.ceil((JSON.stringify(body.system || '') + JSON.stringify(body.tools || [])).length / 4),
    output_tokens: text.reduce((n, b) => n + piecesOf(b).length, 0) + 10,
  };
}

function sse(res, event, data) {
  return res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

async function streamReply(req, res, body, blocks, usage) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache', 'request-id': nextId('req') });
  let closed = false;
  res.on('close', () => { closed = true; });
  const hasTool = blocks.some((b) => b.kind === 'tool');
  sse(res, 'message_start', {
    type: 'message_start',
    message: { id: nextId('msg'), type: 'message', role: 'assistant', model: body.model, content: [], stop_reason: null, stop_sequence: null,
      usage: { ...usage, output_tokens: 1 } },
  });
  for (let index = 0; index < blocks.length; ++index) {
    const b = blocks[index];
    if (b.kind === 'text') {
      sse(res, 'content_block_start', { type: 'content_block_start', index, content_block: { type: 'text', text: '' } });
      for (const piece of piecesOf(b)) {
        if (closed) return;
        sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'text_delta', text: piece } });
        if (b.delay) await sleep(b.delay);
      }
    } else if (b.kind === 'thinking') {
      sse(res, 'content_block_start', { type: 'content_block_start', index, content_block: { type: 'thinking', thinking: '', signature: '' } });
      sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'thinking_delta', thinking: b.text } });
      sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'signature_delta', signature: 'mock-signature' } });
    } else {
      sse(res, 'content_block_start', { type: 'content_block_start', index, content_block: { type: 'tool_use', id: nextId('toolu'), name: b.name, input: {} } });
      const json = JSON.stringify(b.input);
      sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: json.slice(0, 10) } });
      sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: json.slice(10) } });
    }
    sse(res, 'content_block_stop', { type: 'content_block_stop', index });
  }
  sse(res, 'message_delta', { type: 'message_delta', delta: { stop_reason: hasTool ? 'tool_use' : 'end_turn', stop_sequence: null }, usage: { output_tokens: usage.output_tokens } });
  sse(res, 'message_stop', { type: 'message_stop' });
  res.end();
}

function errorReply(res, status) {
  const kinds = { 400: ['invalid_request_error', 'mock: bad request'], 401: ['authentication_error', 'invalid x-api-key'], 500: ['api_error', 'mock: internal error'] };
  const [type, message] = kinds[status] || kinds[500];
  res.writeHead(status, { 'content-type': 'application/json', 'request-id': nextId('req') });
  res.end(JSON.stringify({ type: 'error', error: { type, message } }));
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    let body = {};
    try { body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}'); } catch { body = {}; }
    const url = req.url || '';
    const entry = { method: req.method, url, body };
    const isModelCall = url.startsWith('/v1/messages') && !url.startsWith('/v1/messages/count_tokens');
    const found = isModelCall ? findScenario(body) : null;
    const reply = found ? (scenarios[found.name] || scenarios.default)({ ...found, body }) : null;
    // A streamed reply's usage goes into the log, so that a test can check what was reported.
    if (reply && !reply.error && body.stream) entry.usage = usageFor(body, reply);
    if (log) fs.writeSync(log, JSON.stringify(entry) + '\n');
    if (url.startsWith('/v1/messages/count_tokens')) {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ input_tokens: 10 }));
      return;
    }
    if (!url.startsWith('/v1/messages')) {
      res.writeHead(req.method === 'HEAD' ? 200 : 404);
      res.end();
      return;
    }
    if (reply.error) {
      errorReply(res, reply.error);
      return;
    }
    if (!body.stream) {
      // Side requests (the model access check) want one whole message.
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ id: nextId('msg'), type: 'message', role: 'assistant', model: body.model, content: [{ type: 'text', text: 'Hi' }],
        stop_reason: 'end_turn', stop_sequence: null, usage: { input_tokens: 1, output_tokens: 1 } }));
      return;
    }
    streamReply(req, res, body, reply, entry.usage).catch(() => res.destroy());
  });
});

server.keepAliveTimeout = 60000;
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
