/*
 * Creates a projector, sets its texture, size, reach, colour and projection, and hangs it on the
 * director. The id from CreateProjector ties the steps together: the setters and the final
 * AddChild all take it, so creation has to come first.
 */
#include "DemoProjector.h"

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

void DemoProjectorStart(const ApiCons_& cons, unsigned long director)
{
    const ApiProjector_& projector = *reinterpret_cast<const ApiProjector_*>(cons.GetApiProjector());
    const ApiDatabase_& db = *reinterpret_cast<const ApiDatabase_*>(cons.GetApiDatabase());
    const ApiGameObj_& obj = *reinterpret_cast<const ApiGameObj_*>(cons.GetApiGameObj());
    const unsigned long id = projector.CreateProjector();
    projector.SetTexture(id, db.GetUIDFromHash(db.GenerateHash(UIDTYPE_TEXTURE, "crate")));
    projector.SetSize(id, 1.5f, 1.5f);
    projector.SetReachDistance(id, 30.0f);
    projector.SetColor(id, 0.6f, 0.5f, 0.3f, 1.0f);
    projector.SetBlendingFunction(id, 0);
    projector.SetProjectionType(id, 1);
    obj.AddChild(director, 0x7FFFFFFFul, id, 0x1);
}
