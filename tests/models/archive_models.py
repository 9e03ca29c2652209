"""Files that look like models but are not loadable ones: a PyTorch checkpoint (a ZIP archive of
pickled tensors, no TorchScript code) and a TorchScript archive whose pickled module is damaged,
so that its layout is right and the load still fails."""
import os
import zipfile

import torch
from fixture_kit import ContractModel, output_folder, save

folder = output_folder()

torch.save(torch.nn.Linear(2, 2).state_dict(), os.path.join(folder, "checkpoint.pt"))

save(ContractModel(), "damaged_pickle_source")
source_path = os.path.join(folder, "damaged_pickle_source.pt")
with zipfile.ZipFile(source_path) as source, \
        zipfile.ZipFile(os.path.join(folder, "damaged_pickle.pt"), "w", zipfile.ZIP_STORED) as damaged:
    for entry in source.infolist():
        content = source.read(entry.filename)
        if entry.filename.endswith("/data.pkl"):
            content = b"\x80\x02this is not a pickle"
        damaged.writestr(entry, content)
os.remove(source_path)
