#pragma once
// Registers the pictures embedded in the program (the static library keeps them only when this
// is called). Safe to call more than once.
void InitShellResources();
