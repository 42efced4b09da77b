import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';
import { fileURLToPath } from 'node:url';

// The build lands where the native build asks (its own build tree), so two build
// folders never overwrite each other's page.
const outDir = process.env.QUORVIK_UI_OUT_DIR || 'dist';
// The product's version comes from the CMake project, passed in by the native build;
// a page built on its own (dev server, unit tests) says so instead of guessing.
const version = process.env.QUORVIK_VERSION || 'development build';

export default defineConfig({
  plugins: [preact()],
  define: { __QUORVIK_VERSION__: JSON.stringify(version) },
  // Data files shared with the native programs (the built-in device templates) live in the
  // repository's data/ folder; "@data/..." reaches them from anywhere in the page.
  resolve: { alias: { '@data': fileURLToPath(new URL('../data', import.meta.url)) } },
  server: { fs: { allow: ['.', '../data'] } },
  build: {
    outDir,
    emptyOutDir: true,
    // The window serves every file from the binary under a strict content policy:
    // no inline scripts (the preload polyfill is one) and no data: URLs.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'es2022',
    sourcemap: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    setupFiles: ['test-support/recordPageCalls.ts'],
    globalSetup: ['test-support/pageCallsFolder.ts'],
  },
});
