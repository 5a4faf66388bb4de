#pragma once
#include "nfe/nfe_classes.h"
#include "nfe/nfe_xml_reader_dom.h"

// Item reading of the NF-e reader (prod and imposto are the bulk of the layout).
namespace zunfe {

// One det element into `item`; `numero` is its position in the document,
// which becomes the item number whatever the nItem attribute says.
void LerDet(const TZuXmlNo& det, TDetCollectionItem& item, int numero);

}  // namespace zunfe
