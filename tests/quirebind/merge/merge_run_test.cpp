// placeholder until the reading passes are in
#include <gtest/gtest.h>
