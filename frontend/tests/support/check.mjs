// The pass/fail lines of the page's node test scripts, ending with the
// "N passed, N failed" line that test runners read.
export function makeChecker(suite) {
  let passed = 0;
  let failed = 0;
  return {
    check(name, ok, detail = "") {
      if (ok) passed++;
      else failed++;
      console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok || !detail ? "" : `: ${detail}`}`);
    },
    finish() {
      console.log(`${suite}: ${passed} passed, ${failed} failed`);
      process.exit(failed === 0 ? 0 : 1);
    },
  };
}
