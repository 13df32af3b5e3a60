/*
 * Builds the shared lock on the heap, so no static destructor ends it.
 */
#include "U_TravaImpressao.h"

TFixCriticalSection *const TravaImpressao = new TFixCriticalSection;
