import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The desktop program serves dist/ from its own scheme: index.html at the root,
// every script and the one stylesheet under /assets/. Chunks keep their module's
// name so that a test (and a person reading dist/) can tell them apart.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
});
