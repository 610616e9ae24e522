/*
 * Switches usage counting on in the layer and the modifier factory, and later writes each
 * factory's counts to its own file only when that factory has counting enabled.
 */
#include "app/FactoryStatistics.h"

#include "layers/LayerFactory.h"
#include "modifiers/ModifierFactory.h"

void EnableFactoryStatistics()
{
    CLayerFactory::Instance().EnableStatistics();
    CModifierFactory::Instance().EnableStatistics();
}

void WriteFactoryStatistics()
{
    const CLayerFactory& layers = CLayerFactory::Instance();
    if (layers.IsStatisticsEnabled()) layers.WriteStatistics("LayerFactoryStats.txt");
    const CModifierFactory& modifiers = CModifierFactory::Instance();
    if (modifiers.IsStatisticsEnabled()) modifiers.WriteStatistics("ModifiersFactoryStats.txt");
}
