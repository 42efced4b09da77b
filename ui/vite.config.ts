import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';

// The build lands where the native build asks (its own build tree), so two build
// folders never overwrite each other's page.
const outDir = process.env.QUORVIK_UI_OUT_DIR || 'dist';

export default defineConfig({
  plugins: [preact()],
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
  },
});
