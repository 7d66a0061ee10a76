// gApiCons: the context of the logic call in progress (the top entry of the logic stack) and the getters
// of every table.
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Gives null both when the stack does not exist and when it is empty. The helpers below build on
// this, so a table entry called outside logic does nothing or returns null instead of reading an
// entry that is not there.
const EFLogicStack* Stack()
{
    const EFLogicStack* stack = EFLogicStack::GetInstance();
    return stack != nullptr && stack->GetTop() != 0 ? stack : nullptr;
}

database::LogicCodeResource* CurrentCode()
{
    const EFLogicStack* stack = Stack();
    return stack != nullptr ? stack->GetCurrentCodeResource() : nullptr;
}

database::GameObjectInstance* CurrentObject()
{
    const EFLogicStack* stack = Stack();
    return stack != nullptr ? stack->GetCurrentGameObject() : nullptr;
}

// The object of the constructor in progress; null outside a constructor.
database::GameObjectInstance* ConstructedObject()
{
    // Tests one bit of the flag, so a constructor call is recognised even if other bits are set
    // with it.
    const EFLogicStack* stack = Stack();
    return stack != nullptr && (stack->GetCurrentExecFlag() & database::LOGIC_EXEC_CONSTRUCTOR) != 0
               ? stack->GetCurrentGameObject()
               : nullptr;
}

// A null function is ignored, so an entry cannot be cleared this way. Growing the table for a high
// index is left to SetFunction.
void SetExternalFunction(int index, LogicFunc_ fn)
{
    database::LogicCodeResource* code = CurrentCode();
    // Indexes count from 0: a negative one names no entry.
    if (fn != nullptr && index >= 0 && code != nullptr)
    {
        // The cast needs the check above: -1 would turn into the largest unsigned long.
        code->SetFunction(static_cast<unsigned long>(index), fn);
    }
}

// Null stands for a negative index, for no call in progress, and for whatever GetFunction answers
// with null.
LogicFunc_ GetExternalFunction(int index)
{
    database::LogicCodeResource* code = CurrentCode();
    return index >= 0 && code != nullptr ? code->GetFunction(static_cast<unsigned long>(index)) : nullptr;
}

// Takes the address of the caller's pointer, so that the resource can fill it in. Outside a
// constructor, or for a size of 0 or less, the pointer is left as it was.
void GetGlobalData(void** variable, int size)
{
    const EFLogicStack* stack = Stack();
    if (stack == nullptr || (stack->GetCurrentExecFlag() & database::LOGIC_EXEC_CONSTRUCTOR) == 0 ||
        size <= 0)
    {
        return;
    }
    if (database::LogicCodeResource* code = stack->GetCurrentCodeResource())
    {
        code->InitGlobalData(variable, static_cast<unsigned long>(size));
    }
}

// Unlike GetGlobalData this lets a size of 0 through: InitLocalData then still receives the
// variable's address, though no block is asked for.
void GetLocalData(void** variable, int size)
{
    database::GameObjectInstance* object = ConstructedObject();
    if (object != nullptr && size >= 0)
    {
        object->InitLocalData(variable, static_cast<unsigned long>(size));
    }
}

// Works only in a constructor; a call from a state or message function leaves the state index
// alone.
void SetInitialState(int state)
{
    if (database::GameObjectInstance* object = ConstructedObject())
    {
        object->SetStateIndex(static_cast<uint32_t>(state));
    }
}

// Needs a game object on the top entry but no constructor. A null function is passed on as it is,
// unlike in SetExternalFunction.
void SetMessageFunction(LogicMessageFunc_ fn)
{
    if (database::GameObjectInstance* object = CurrentObject())
    {
        object->SetMessageFunction(fn);
    }
}

// The table holds plain function pointers, which cannot carry an argument. Making the array a
// template parameter gives each table a getter of its own with nothing to pass in.
template <EFApiSlot* kTable>
EFApiSlot* Getter()
{
    return kTable;
}
}  // namespace

void InitConsEntries()
{
    // The entries are written straight into gApiCons, so this has to run before logic calls
    // through the table.
    ApiCons_& t = ApiTable<ApiCons_>(gApiCons);
    t.SetExternalFunction = SetExternalFunction;
    t.GetExternalFunction = GetExternalFunction;
    t.GetGlobalData = GetGlobalData;
    t.GetLocalData = GetLocalData;
    t.SetInitialState = SetInitialState;
    t.SetMessageFunction = SetMessageFunction;
    // The getters from here on return the address of an array without reading it, so they do not
    // depend on whether that table has been filled yet.
    t.GetApiAnim = Getter<gApiAnim>;
    t.GetApiCamera = Getter<gApiCamera>;
    t.GetApiConsole = Getter<gApiConsole>;
    t.GetApiCutScene = Getter<gApiCutscene>;
    t.GetApiDatabase = Getter<gApiDatabase>;
    t.GetApiExtra = Getter<gApiExtra>;
    t.GetApiEyetoy = Getter<gApiEyetoy>;
    t.GetApiFBEffects = Getter<gApiFBEffects>;
    t.GetApiGame = Getter<gApiGame>;
    t.GetApiGameObj = Getter<gApiGameObj>;
    t.GetApiGameSpy = Getter<gApiGamespy>;
    t.GetApiGraphics = Getter<gApiGraphics>;
    t.GetApiHUD = Getter<gApiHud>;
    t.GetApiInput = Getter<gApiInput>;
    t.GetApiLight = Getter<gApiLight>;
    t.GetApiLoadSave = Getter<gApiLoadSave>;
    t.GetApiMath = Getter<gApiMath>;
    t.GetApiMetrics = Getter<gApiMetrics>;
    t.GetApiMicrophone = Getter<gApiMicrophone>;
    t.GetApiNetwork = Getter<gApiNetwork>;
    t.GetApiParticle = Getter<gApiParticle>;
    t.GetApiPhysic = Getter<gApiPhysic>;
    t.GetApiPrimitive = Getter<gApiPrimitive>;
    t.GetApiProjector = Getter<gApiProjector>;
    t.GetApiLogicLib = Getter<gApiLogicLib>;
    t.GetApiSound = Getter<gApiSound>;
    t.GetApiSpline = Getter<gApiSpline>;
    t.GetApiStdio = Getter<gApiStdio>;
    t.GetApiStdlib = Getter<gApiStdlib>;
    t.GetApiString = Getter<gApiString>;
    t.GetApiTransfo = Getter<gApiTransfo>;
    // The array behind the hair getter is gApiHair2; its name differs from the entry's.
    t.GetApiHair = Getter<gApiHair2>;
    t.GetApiTesmora = Getter<gApiTesmora>;
    t.GetApiReplication = Getter<gApiReplication>;
    t.GetApiDllExemple = Getter<gApiDllExemple>;
    t.GetApiDllScaleform = Getter<gApiDllScaleform>;
    t.GetApiWiiDsComm = Getter<gApiWiiDsComm>;
}
