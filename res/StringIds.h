#pragma once

// Ids of the string table, with the numbers the resources have always used. Subsystems add theirs here.
