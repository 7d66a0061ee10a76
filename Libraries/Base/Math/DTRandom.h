// The engine's pseudo-random generator. Engine and logic behaviour draw from this one shared
// sequence (never from the host C library's rand), so runs are reproducible from a seed.
#pragma once

#define DT_RAND_MAX 32767

// Next value of the sequence, 0 to DT_RAND_MAX. Before any DTSrand the sequence is that of seed 1.
int DTRand();
// Restarts the sequence from seed.
void DTSrand(unsigned int seed);
