import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The content server's base address is a build setting shared with the host.
const contentBase = process.env.CONTENT_SERVER_BASE ?? 'https://content.trimlark.app/';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: './',
  define: {
    __CONTENT_SERVER_BASE__: JSON.stringify(contentBase),
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    benchmark: { include: ['../bench/**/*.bench.ts'] },
  },
});
