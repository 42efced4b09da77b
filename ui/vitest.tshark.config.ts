// The page's capture writer read back by tshark (Debian's Wireshark dissectors): its
// own CTest, as it needs the tool, and the unit run does not.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: { include: ['test-support/*.tshark.ts'], environment: 'node' },
});
