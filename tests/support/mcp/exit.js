// An MCP server that fails at once, as one with a missing setting does.
process.stderr.write('starting\nboom: configuration missing\n');
process.exit(3);
