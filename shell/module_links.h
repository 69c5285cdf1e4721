#pragma once
// Connects the modules to each other at start: every hook a module exposes for another one is
// filled here, in one place, before the settings load runs.

void InstallModuleLinks();
