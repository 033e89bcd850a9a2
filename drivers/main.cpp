// Entry point of the CUPS backend "quillorapdf" (the PDF printer QuilloraPDF).
#include "drivers/pdf_backend.h"

int main(int argc, char** argv) { return drivers::runBackend(argc, argv); }
