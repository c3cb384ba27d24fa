// An MCP server that starts, reads its input and never answers. It also ignores SIGTERM and
// keeps a helper process, so a client has to end the whole process group to clean up.
const { spawn } = require('child_process');
const fs = require('fs');

process.on('SIGTERM', () => {});
const helper = spawn(process.execPath, ['-e', 'process.on("SIGTERM", () => {}); setInterval(() => {}, 1000)'], {
  stdio: 'ignore',
});
if (process.env.HANG_PID_FILE) {
  fs.writeFileSync(process.env.HANG_PID_FILE, `${process.pid}\n${helper.pid}\n`);
}
process.stdin.on('data', () => {});
setInterval(() => {}, 1000);
