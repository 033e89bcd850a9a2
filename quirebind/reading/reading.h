// Everything of the PDF reading library in one include.
#pragma once

#include "quirebind/reading/conversions.h"
#include "quirebind/reading/dictionary_parser.h"
#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/line_reader.h"
#include "quirebind/reading/merge_status.h"
#include "quirebind/reading/pdf_detection.h"
#include "quirebind/reading/reading_passes.h"
#include "quirebind/reading/token_scanning.h"
