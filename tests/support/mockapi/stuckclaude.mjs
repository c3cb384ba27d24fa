#!/usr/bin/env node
// A stand-in for the `claude` CLI that never answers an interrupt, which the real CLI always does
// within milliseconds. It speaks just enough stream-json for a session: it answers initialize,
// starts each turn with an init line, and answers a prompt with one text reply, unless the prompt
// says "hang", after which the turn never ends. "hang ask" first asks for a permission. Each start
// appends its arguments as one JSON line to the file named by STUCK_CLAUDE_LOG. It outlives its
// input, as a stuck process does, and ends on a signal.
import fs from 'node:fs';
import readline from 'node:readline';

const args = process.argv.slice(2);
if (process.env.STUCK_CLAUDE_LOG) fs.appendFileSync(process.env.STUCK_CLAUDE_LOG, JSON.stringify(args) + '\n');
const after = (flag) => (args.includes(flag) ? args[args.indexOf(flag) + 1] : '');
const sessionId = after('--resume') || after('--session-id');
const write = (line) => process.stdout.write(JSON.stringify(line) + '\n');
const event = (e) => write({ type: 'stream_event', event: e, session_id: sessionId, parent_tool_use_id: null, uuid: 'u' });

readline.createInterface({ input: process.stdin }).on('line', (text) => {
  let line;
  try { line = JSON.parse(text); } catch { return; }
  if (line.type === 'control_request' && line.request?.subtype === 'initialize') {
    write({ type: 'control_response', response: { subtype: 'success', request_id: line.request_id, response: {} } });
    return;
  }
  if (line.type !== 'user') return;
  const prompt = JSON.stringify(line.message);
  write({ type: 'system', subtype: 'init', session_id: sessionId, permissionMode: 'default' });
  event({ type: 'message_start', message: { id: 'msg_stuck', content: [], usage: { input_tokens: 10, output_tokens: 1 } } });
  if (prompt.includes('hang ask')) {
    write({ type: 'control_request', request_id: 'stuck-ask', request: { subtype: 'can_use_tool', tool_name: 'Write', input: { file_path: '/nonexistent/x', content: 'x' }, tool_use_id: 'toolu_stuck' } });
    return;
  }
  event({ type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } });
  event({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'Still here.' } });
  if (prompt.includes('hang')) return;
  event({ type: 'content_block_stop', index: 0 });
  write({ type: 'assistant', message: { id: 'msg_stuck', role: 'assistant', content: [{ type: 'text', text: 'Still here.' }] }, parent_tool_use_id: null, session_id: sessionId, uuid: 'a' });
  event({ type: 'message_delta', delta: { stop_reason: 'end_turn' }, usage: { output_tokens: 3 } });
  write({ type: 'result', subtype: 'success', is_error: false, num_turns: 1, result: 'Still here.', total_cost_usd: 0, usage: {}, session_id: sessionId });
});
setInterval(() => {}, 1 << 30);
