// mkscenario: writes a scenario folder or archive of flat or shaped maps.
#include "scenario/tools/make_scenario.h"

#include <iostream>

int main(int argc, char** argv)
{
    return MakeScenario(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
