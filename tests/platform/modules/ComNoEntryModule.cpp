// A module that loads but has no entry point.
extern "C" int TolvaneTestNotAnEntryPoint()
{
    return 1;
}
