module plendix.test/mediaserver

go 1.19
