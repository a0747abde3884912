// Drives corvane-mcp through the official MCP TypeScript SDK client, for
// the C++ test that starts this program (sdk_client_test.cpp). Usage:
//   node client.mjs PROGRAM
// It connects (the SDK's initialize handshake) and prints one JSON line:
// {"ok":true,"result":{"serverVersion":...,"capabilities":...}}. Then it
// reads commands, one JSON object per line on standard input, and answers
// each with one line, {"ok":true,"result":...} or {"ok":false,"error":"..."}:
//   {"op":"listTools"}
//   {"op":"callTool","name":"...","arguments":{...}}
//   {"op":"ping"}
//   {"op":"close"}   (closes the client, answers, and exits)
// The program runs with this process's environment.
import readline from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const print = (value) => process.stdout.write(JSON.stringify(value) + "\n");

const program = process.argv[2];
if (!program) {
  print({ ok: false, error: "usage: node client.mjs PROGRAM" });
  process.exit(2);
}

const transport = new StdioClientTransport({ command: program, args: [], env: process.env, stderr: "inherit" });
const client = new Client({ name: "corvane-tests", version: "1.0.0" });
try {
  await client.connect(transport);
} catch (e) {
  print({ ok: false, error: `connect: ${e.message}` });
  process.exit(1);
}
print({ ok: true, result: { serverVersion: client.getServerVersion(), capabilities: client.getServerCapabilities() } });

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (line.trim() === "") continue;
  let cmd;
  try {
    cmd = JSON.parse(line);
  } catch (e) {
    print({ ok: false, error: `bad command: ${e.message}` });
    continue;
  }
  try {
    if (cmd.op === "listTools") {
      print({ ok: true, result: await client.listTools() });
    } else if (cmd.op === "callTool") {
      print({ ok: true, result: await client.callTool({ name: cmd.name, arguments: cmd.arguments ?? {} }) });
    } else if (cmd.op === "ping") {
      print({ ok: true, result: await client.ping() });
    } else if (cmd.op === "close") {
      await client.close();
      print({ ok: true, result: {} });
      break;
    } else {
      print({ ok: false, error: `unknown op ${cmd.op}` });
    }
  } catch (e) {
    print({ ok: false, error: e.message });
  }
}
process.exit(0);
