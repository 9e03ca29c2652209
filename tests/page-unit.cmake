# The page's own logic under node: the change-record decoder and the protocol client.
