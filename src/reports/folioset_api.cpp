// Exported C interface of libFolioset.so; the report functions come with the report layer.
