#pragma once
// Effect usage statistics of a run (command-line switch "us").

// Switches statistics on for both factories.
void EnableFactoryStatistics();

// Called by the application at process end: when statistics are enabled, writes "LayerFactoryStats.txt"
// and "ModifiersFactoryStats.txt" in the current folder (a file that cannot be created is skipped).
void WriteFactoryStatistics();
