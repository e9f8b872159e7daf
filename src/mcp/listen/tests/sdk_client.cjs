// Drives the face tools server with the official MCP TypeScript SDK client, over HTTP with the
// token or through `nc -U` as a command server: every tool, on a face read from a folder.
'use strict';

const fs = require('fs');
const path = require('path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const [mode, target, token, faceFolder, faceId] = process.argv.slice(2);
const TOOLS = ['check_face', 'get_authoring_guide', 'get_context_schema', 'get_face', 'get_sample_context',
  'list_faces', 'save_face'];

function transport() {
  if (mode === 'http') {
    return new StreamableHTTPClientTransport(new URL(target), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    });
  }
  return new StdioClientTransport({ command: 'nc', args: ['-U', target], stderr: 'inherit' });
}

function text(result) {
  return result.content.filter((item) => item.type === 'text').map((item) => item.text).join('\n');
}

function expect(condition, what) {
  if (!condition) throw new Error(`expected ${what}`);
}

async function main() {
  const client = new Client({ name: 'kirova-tests', version: '1.0.0' });
  const errors = [];
  client.onerror = (error) => errors.push(String(error));
  await client.connect(transport());
  expect(client.getServerVersion().name === 'lumetra', 'the server to call itself lumetra');

  const { tools } = await client.listTools();  // the SDK checks the result against its schema
  const names = tools.map((tool) => tool.name);
  expect(JSON.stringify([...names].sort()) === JSON.stringify(TOOLS), `the tools ${TOOLS.join(', ')}, not ${names.join(', ')}`);

  const call = async (name, args) => {
    // A face check renders every case; under a sanitizer on a busy machine that outlasts the SDK's 60 s default.
    const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 400000 });
    if (result.isError) throw new Error(`${name} failed: ${text(result)}`);
    return result;
  };
  expect(text(await call('get_authoring_guide', {})).length > 1000, 'an authoring guide');
  expect(JSON.parse(text(await call('get_context_schema', {}))).title === 'Face template context', 'the schema');
  expect(typeof JSON.parse(text(await call('get_sample_context', {}))) === 'object', 'a sample context');

  const files = {};
  for (const name of fs.readdirSync(faceFolder)) files[name] = fs.readFileSync(path.join(faceFolder, name), 'utf8');
  const checked = await call('check_face', { id: faceId, files, previews: ['full'] });
  expect(text(checked).startsWith(`"${faceId}": 0 errors, 0 warnings, 14 frames drawn.\n`), `a clean check, not ${text(checked)}`);
  expect(checked.content.some((item) => item.type === 'image' && item.mimeType === 'image/jpeg'), 'a preview');
  await call('save_face', { id: faceId, files });
  expect(text(await call('list_faces', {})).includes(faceId), 'the saved face in the list');
  expect(JSON.stringify((await call('get_face', { id: faceId })).content).includes('main.html'), 'its files back');
  const again = await call('check_face', { id: faceId, previews: [] });
  expect(again.content.length === 1, 'no previews when none are asked for');

  const prompt = await client.getPrompt({ name: 'make_face', arguments: { description: 'calendar but Matrix style' } });
  expect(JSON.stringify(prompt.messages).includes('calendar but Matrix style'), 'the description in the prompt');
  expect((await client.listPrompts()).prompts[0].name === 'make_face', 'the make_face prompt listed');

  await client.close();
  if (errors.length) throw new Error(`the client reported: ${errors.join('; ')}`);
  console.log(`OK: ${names.length} tools over ${mode}`);
}

main().catch((error) => {
  console.log(`FAILED: ${error.stack || error}`);
  process.exit(1);
});
