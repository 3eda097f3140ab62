// A plain static server for the built page: node scripts/web_serve.mjs DIR [PORT]
// Serves DIR on 127.0.0.1 only (PORT 0 or none: any free port) and prints the
// address. Only files below DIR are served, only for GET and HEAD.
import fs from 'fs';
import http from 'http';
import path from 'path';

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
    '.txt': 'text/plain; charset=utf-8',
};

export function serve(dir, port = 0) {
    const root = fs.realpathSync(dir);
    const server = http.createServer((request, response) => {
        if (request.method !== 'GET' && request.method !== 'HEAD') {
            response.writeHead(405, { Allow: 'GET, HEAD' });
            response.end();
            return;
        }
        let name;
        try {
            name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        } catch (e) {
            response.writeHead(400);
            response.end();
            return;
        }
        if (name.endsWith('/')) name += 'index.html';
        let file = path.join(root, path.normalize(name));
        try {
            file = fs.realpathSync(file);
        } catch (e) {
            file = null;
        }
        if (!file || !file.startsWith(root + path.sep) || !fs.statSync(file).isFile()) {
            response.writeHead(404, { 'Content-Type': 'text/plain' });
            response.end('not found\n');
            return;
        }
        const size = fs.statSync(file).size;
        response.writeHead(200, {
            'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
            'Content-Length': size,
            'Cache-Control': 'no-cache',
        });
        if (request.method === 'HEAD') {
            response.end();
            return;
        }
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve, reject) => {
        server.on('error', reject);
        server.listen(port, '127.0.0.1', () => resolve(server));
    });
}

if (import.meta.url === `file://${process.argv[1]}`) {
    const dir = process.argv[2];
    if (!dir) {
        console.error('usage: node scripts/web_serve.mjs DIR [PORT]');
        process.exit(2);
    }
    const server = await serve(dir, Number(process.argv[3] || 0));
    console.log(`plenivar: serving ${dir} at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}
