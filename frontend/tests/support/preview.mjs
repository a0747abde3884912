// The built page under `vite preview` on a free loopback port, and Debian's
// chromium for it, as the page's node tests and its benchmark start them.

import { createServer } from "node:net";
import { chromium } from "playwright-core";
import { preview } from "vite";
import { CHROMIUM_ARGS, chromiumPath } from "./webtest.mjs";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Serves `root` (the page's folder, with dist/ built); { base, close }. */
export async function startPreview(root) {
  const port = await freePort();
  const server = await preview({ root, logLevel: "error", preview: { host: "127.0.0.1", port, strictPort: true } });
  return { base: `http://127.0.0.1:${port}`, close: () => server.close() };
}

export function launchChromium() {
  return chromium.launch({ executablePath: chromiumPath(), args: CHROMIUM_ARGS });
}
