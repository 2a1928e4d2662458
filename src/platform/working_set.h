#pragma once

// Hands memory the process no longer uses back to the system. Reports nothing.
void TrimWorkingSet();
