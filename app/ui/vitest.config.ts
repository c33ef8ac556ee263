import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// Unit tests of the page's logic and components, in a simulated document.
export default defineConfig({
  plugins: [react()],
  test: {
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
    environment: "jsdom",
  },
});
