// zarnik with one statement per round trip: no answer remembered, nothing
// sent together. The tests run it beside zarnik on the same input and
// compare what the two do.
#include "import/run_driver.h"

int main(int argc, char** argv) { return runImport(argc, argv, false); }
