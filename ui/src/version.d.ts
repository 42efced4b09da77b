/** The product's version, set by the native build (vite.config.ts). */
declare const __QUORVIK_VERSION__: string;
