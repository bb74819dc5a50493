#pragma once

// Grid control (17100..17199: texts the grid shows without a resource number of their own).
constexpr unsigned IDS_GRID_OTHER_COLOUR = 17100;
