#pragma once
// The reset of the whole scan for tests.

// Tests only: the scan's state and hooks back to their start, and the list of program-made files, the
// stock of the folders, the kept manifest look-ups and the scan's airport files forgotten.
void gf_resetScanState();
