// SPDX-License-Identifier: GPL-2.0-or-later
// The test of the README's example server: tools/web/nginx-borvik2.conf run by Debian's nginx on the loopback, serving the built page over HTTPS.
//
//   node tests/page/hosting_test.js WEB_DIR SITE_CONF
//
// The example is used as written, with only its ports (on 127.0.0.1), its
// certificate (made here, self-signed) and its folder (WEB_DIR) put in. Plain
// http is sent to https; the page's files come brotli-compressed, or gzip, or
// plain, as the client accepts, each byte for byte the build's file; the
// WebAssembly and the manifest carry their types; every answer says
// Cache-Control: no-cache; and the page plays in the browser from there, in a
// secure context (so sound may start).
'use strict';

const {execFileSync, spawn} = require('child_process');
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const os = require('os');
const path = require('path');
const {check, part, runSuite, waitFor} = require('./support');

const [webDir, siteConf] = process.argv.slice(2, 4).map((p) => path.resolve(p));
if (!process.argv[3]) {
  console.error('usage: hosting_test.js WEB_DIR SITE_CONF');
  process.exit(2);
}
// How long nginx may take to listen (only a server that failed takes that long).
const START_MS = 60000;

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, server) {
  const start = Date.now();
  while (Date.now() - start < START_MS) {
    if (server.exitCode !== null) throw new Error(`nginx ended (${server.exitCode})`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`nginx did not listen on ${port}`);
}

// One answer: status, headers and body (as sent, not decoded).
function get(url, headers) {
  const client = url.startsWith('https:') ? https : http;
  return new Promise((resolve, reject) => {
    client.get(url, {headers: headers || {}, rejectUnauthorized: false}, (res) => {
      const pieces = [];
      res.on('data', (d) => pieces.push(d));
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body: Buffer.concat(pieces)}));
    }).on('error', reject);
  });
}

// The example server's configuration in a scratch folder, at free ports of the loopback, with a certificate of its own.
async function configure() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'borvik-nginx-'));
  const [plainPort, securePort] = [await freePort(), await freePort()];
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
                           '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', path.join(scratch, 'key.pem'),
                           '-out', path.join(scratch, 'cert.pem')], {stdio: 'ignore'});
  const site = fs.readFileSync(siteConf, 'utf8')
      .replace(/^\s*listen \[::\]:.*\n/mg, '')
      .replace(/listen 80;/, `listen 127.0.0.1:${plainPort};`)
      .replace(/listen 443 ssl http2;/, `listen 127.0.0.1:${securePort} ssl http2;`)
      .replace(/ssl_certificate .*;/, `ssl_certificate ${path.join(scratch, 'cert.pem')};`)
      .replace(/ssl_certificate_key .*;/, `ssl_certificate_key ${path.join(scratch, 'key.pem')};`)
      .replace(/root .*;/, `root ${webDir};`);
  fs.writeFileSync(path.join(scratch, 'site.conf'), site);
  const temp = (name) => `${name}_temp_path ${path.join(scratch, name)};`;
  fs.writeFileSync(path.join(scratch, 'nginx.conf'), [
    'include /etc/nginx/modules-enabled/*.conf;',
    process.getuid() === 0 ? 'user root;' : '',
    'worker_processes 1;',
    `pid ${path.join(scratch, 'nginx.pid')};`,
    `error_log ${path.join(scratch, 'error.log')};`,
    'events { worker_connections 64; }',
    'http {',
    '  include /etc/nginx/mime.types;',
    '  default_type application/octet-stream;',
    '  access_log off;',
    `  ${temp('client_body')} ${temp('proxy')} ${temp('fastcgi')} ${temp('uwsgi')} ${temp('scgi')}`,
    `  include ${path.join(scratch, 'site.conf')};`,
    '}', ''].join('\n'));
  return {scratch, plainPort, securePort};
}

configure().then(({scratch, plainPort, securePort}) => {
  // The prefix is Debian's own, where the modules' relative paths point.
  const server = spawn('nginx', ['-p', '/usr/share/nginx/', '-c', path.join(scratch, 'nginx.conf'), '-g', 'daemon off;'],
                       {stdio: ['ignore', 'inherit', 'inherit']});
  runSuite(async ({browser, watch}) => {
    await waitForPort(securePort, server);
    const base = `https://127.0.0.1:${securePort}/`;
    const file = (name) => fs.readFileSync(path.join(webDir, name));
    await part('the answers', async () => {
      const moved = await get(`http://127.0.0.1:${plainPort}/`);
      check(moved.status === 301 && /^https:\/\//.test(moved.headers.location || ''),
            `plain http is sent to https (${moved.status} to ${moved.headers.location})`);
      const cases = [
        {name: 'index.html', url: '', accept: 'br, gzip', encoding: 'br', body: file('index.html.br')},
        {name: 'borvik2.wasm', url: 'borvik2.wasm', accept: 'gzip', encoding: 'gzip', body: file('borvik2.wasm.gz'),
         type: 'application/wasm'},
        {name: 'borvik2.data', url: 'borvik2.data?v=1', accept: 'br', encoding: 'br', body: file('borvik2.data.br')},
        {name: 'borvik2.js', url: 'borvik2.js', accept: '', encoding: undefined, body: file('borvik2.js')},
        {name: 'the manifest', url: 'borvik2.webmanifest', accept: '', encoding: undefined,
         body: file('borvik2.webmanifest'), type: 'application/manifest+json'},
      ];
      for (const c of cases) {
        const got = await get(base + c.url, c.accept ? {'Accept-Encoding': c.accept} : {});
        check(got.status === 200 && got.headers['content-encoding'] === c.encoding && got.body.equals(c.body) &&
              (!c.type || (got.headers['content-type'] || '').startsWith(c.type)) &&
              got.headers['cache-control'] === 'no-cache',
              `${c.name} accepting "${c.accept}": ${got.status}, ${got.headers['content-encoding'] || 'plain'}, ` +
              `${got.body.length} bytes as built, ${got.headers['content-type']}, Cache-Control ${got.headers['cache-control']}`);
      }
    });
    await part('the page', async () => {
      const page = await browser.newPage();
      watch(page);
      await page.goto(base + '?no-intro&BORVIK_TIME=12:00:00');
      await waitFor(page, () => window.borvikSession.state === 'game' && window.borvikSession.waiting, null, 'the greeting');
      const secure = await page.evaluate(() => window.isSecureContext);
      const said = await page.textContent('#status');
      check(secure && /for sound/.test(said), `the page plays from the example server in a secure context ("${said}")`);
      await page.close();
    });
  }, {browserArgs: ['--ignore-certificate-errors'], cleanup: async () => {
    server.kill('SIGTERM');
    await new Promise((r) => (server.exitCode !== null ? r() : server.on('exit', r)));
    fs.rmSync(scratch, {recursive: true, force: true});
  }});
}, (e) => {
  console.error(e);
  process.exit(1);
});
