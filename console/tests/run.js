// The browser tests as CTest runs them: skipped (exit 77, with the reason)
// where no chromium can be found, else node's test runner on *.test.js.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { findChromium } from './system.js';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!findChromium()) {
  console.log('SKIP: no chromium on PATH (apt-get install chromium, or set CHROMIUM to a browser)');
  process.exit(77);
}
const files = ['console.test.js', 'robot3d.test.js', 'managers.test.js'].map((f) => path.join(here, f));
const r = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...files], { stdio: 'inherit' });
process.exit(r.status ?? 1);
