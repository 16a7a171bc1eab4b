#include "peers/PeerDiscovery.h"

#include <gtest/gtest.h>
