import { defineConfig } from "vitest/config";

// Browser tests: the built page in Debian's Chromium, one browser per file, two files at a time.
export default defineConfig({
  test: {
    include: ["browser-tests/**/*.test.ts"],
    environment: "node",
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: true,
    maxWorkers: 2,
  },
});
