#pragma once
// The one way the rest of the program reaches the data module's device side.

#include "device/DevCommand.h"
#include "link/KxComPack.h"

#include <string>
#include <vector>

namespace mdrv {

class Tfm_Main;

// The data module the facade acts on; set once at start-up (and by tests).
void SetDataModule(Tfm_Main* module);
Tfm_Main& DataModule();

bool OpenDevPort();
bool IsDevPortOpen();
const DevInfo& CurrentDevInfo();
void SetDevInfo(const DevInfo& info);
void SetJobResult(int result);
bool BeginJob();
void EndJob();
void AddJobMessage(const std::string& text);
TKxComPack& DevicePack();
const std::vector<std::string>& JobMessages();
void SelectDevPort(const std::string& name);

} // namespace mdrv
