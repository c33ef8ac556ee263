// The C++ build folder the page's tests work with, named by ORVB_BUILD_DIR
// (relative to app/ui, as npm runs the tests there). Its ui-tests/ folder
// holds the dispatcher's command table that the build writes, and takes the
// page the browser tests build and their screenshots: the tests check the
// table of the very build they name and write nothing into the source tree.
import { resolve } from "node:path";

/** `<ORVB_BUILD_DIR>/ui-tests/<parts…>`; throws, saying what to set, when the variable is missing. */
export function uiTestsPath(...parts: string[]): string {
  const build = process.env.ORVB_BUILD_DIR;
  if (!build)
    throw new Error(
      "ORVB_BUILD_DIR is not set: name the C++ build folder whose command table the page is checked against, " +
        "e.g. ORVB_BUILD_DIR=../../build-test npm test",
    );
  return resolve(build, "ui-tests", ...parts);
}
